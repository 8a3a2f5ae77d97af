# Links with mold when it is installed (scripts/packages.txt lists it): the test programs are
# large sanitizer builds, and the default linker spends minutes on them.
option(DH_USE_MOLD "Link with mold when it is available" ON)
if(DH_USE_MOLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=mold" DH_HAVE_MOLD)
  if(DH_HAVE_MOLD)
    add_link_options(-fuse-ld=mold)
  endif()
endif()
