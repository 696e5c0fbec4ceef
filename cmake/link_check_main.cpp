// The program a folder's link check links that folder's objects into.
int main() {
  return 0;
}
