# Shared by the scripts: sourced, not run.
#
# MIRVALEN_JOBS: how many compile jobs and tests run at once, in every
# script (the number of processors unless given).
jobs=${MIRVALEN_JOBS:-$(nproc)}

# How Highway is built from its source package wherever the project builds
# it itself (scripts/highway.sh for this machine, scripts/web.sh for the
# page): a static library of the library alone, without its tests,
# examples and contributions.
highway_static_flags=(-DBUILD_SHARED_LIBS=OFF -DHWY_FORCE_STATIC_LIBS=ON -DBUILD_TESTING=OFF
  -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF)
