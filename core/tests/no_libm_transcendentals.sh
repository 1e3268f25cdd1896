#!/bin/sh
# Fails if the core library calls a transcendental function of the C library:
# their last bit differs between platforms, and the core has its own.
# Usage: no_libm_transcendentals.sh NM LIBRARY
found=$("$1" -u "$2" | awk '{print $2}' | sed 's/@.*//' |
  grep -E '^_*(exp|exp2|expm1|exp10|log|log2|log10|log1p|pow|sin|cos|tan|sincos|asin|acos|atan|atan2|sinh|cosh|tanh|asinh|acosh|atanh|cbrt|hypot|erf|erfc|tgamma|lgamma)(f|l)?(_finite)?$' | sort -u)
if [ -n "$found" ]; then
  echo "the core links C library transcendentals:" $found
  exit 1
fi
echo "no C library transcendentals in $2"
