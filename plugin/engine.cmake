# Engine library, its tests and benchmarks.
