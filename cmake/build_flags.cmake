# Read by project() once the compiler's own defaults are set. The default build carries no debug
# information (test programs link the big static libraries, and with it a build folder grows past what
# a runner's disk holds); Release keeps -O2 rather than CMake's -O3, so the code and the compile time
# are those of RelWithDebInfo without -g.
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")
