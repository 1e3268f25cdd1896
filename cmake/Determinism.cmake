# The core must give the same samples on every machine: no fused multiply-add,
# no fast-math, no host-specific instruction set, and no compile-time folding of
# the single-precision transcendental functions (the C library decides their
# last bit at run time).
set(KORVA_DETERMINISTIC_FLAGS
  -ffp-contract=off
  -fno-fast-math
  -fno-builtin-expf -fno-builtin-exp2f -fno-builtin-sinf -fno-builtin-tanhf
  -fno-builtin-powf -fno-builtin-logf -fno-builtin-log10f -fno-builtin-sqrtf)
