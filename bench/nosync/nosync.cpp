// A preload for the whole-run benchmarks (bench/run-bench.sh --flushes):
// fsync and fdatasync do nothing, so that a run timed with it and without
// it shows how much of the run its flushes to the disk take. Never part of
// the program.
extern "C" int fsync(int) {
  return 0;
}
extern "C" int fdatasync(int) {
  return 0;
}
