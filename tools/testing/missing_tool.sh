# The one form in which a check says that a tool it needs is missing: sourced by the test scripts.
#   missing_tool NAME COMMAND PACKAGE   prints "NAME: skipped: COMMAND is not installed (install it: apt-get install PACKAGE)"
#                                       on standard error and exits 77, CTest's code for a skip.
missing_tool() {
  echo "$1: skipped: $2 is not installed (install it: apt-get install $3)" >&2
  exit 77
}
