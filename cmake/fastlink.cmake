# The test run links some forty programs twice (the normal and the sanitizer
# build); lld links them several times faster than the default linker.
option(TARNWICK_LLD "Link with lld when it is installed" ON)
if(TARNWICK_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TARNWICK_HAVE_LLD)
  if(TARNWICK_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
