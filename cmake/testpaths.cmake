# The library zv_testpaths: tests/support/testpaths.h's paths, written into
# the tree as one source file. No other compile command holds a path of the
# checkout or the tree, so a clone at another path reuses the compiler
# cache's objects (scripts/build.sh sets CCACHE_BASEDIR to the checkout).
set(zv_paths
  SourceDir "${PROJECT_SOURCE_DIR}"
  ConfiguredTestDataDir "${ZV_TESTDATA_DIR}"
  EngineBuildDir "${CMAKE_BINARY_DIR}/engine"
  SplashArtDir "${ZV_SPLASH_ART_DIR}")
foreach(p MovieServerPath:zvmoviesrv ImageTestServerPath:zvimgtestsrv RawServerPath:zvrawsrv)
  string(REPLACE ":" ";" p ${p})
  list(GET p 0 fn)
  list(GET p 1 t)
  if(TARGET ${t})
    list(APPEND zv_paths ${fn} "$<TARGET_FILE:${t}>")
  else()
    list(APPEND zv_paths ${fn} "")
  endif()
endforeach()
set(zv_code "// Written by the build (cmake/testpaths.cmake) for this tree.\n#include \"support/testpaths.h\"\n")
while(zv_paths)
  list(POP_FRONT zv_paths fn value)
  string(APPEND zv_code "\nconst std::string& ${fn}() {\n"
         "  static const std::string s = R\"zvpath(${value})zvpath\";\n  return s;\n}\n")
endwhile()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/testpaths/testpaths.cpp CONTENT "${zv_code}")
add_library(zv_testpaths STATIC ${CMAKE_BINARY_DIR}/testpaths/testpaths.cpp)
target_include_directories(zv_testpaths PUBLIC ${PROJECT_SOURCE_DIR}/tests)
