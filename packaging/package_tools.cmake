# Read by cpack before it builds the Debian package (CPACK_PROJECT_CONFIG_FILE).
# The package's Depends line comes from dpkg-shlibdeps, run on the files that
# `file` says are programs. Without dpkg-shlibdeps CPack would make a package
# with no Depends line and say nothing; without `file` it would fail with a
# message of its own. Either way the package build stops here, naming the
# Debian package to install.
foreach(tool_and_package IN ITEMS "dpkg-shlibdeps=dpkg-dev" "file=file")
  string(REPLACE "=" ";" tool_and_package "${tool_and_package}")
  list(GET tool_and_package 0 tool)
  list(GET tool_and_package 1 package)
  unset(km7704_package_tool)
  # On the PATH, as the package build runs it.
  find_program(km7704_package_tool ${tool} NO_CMAKE_SYSTEM_PATH)
  if(NOT km7704_package_tool)
    message(FATAL_ERROR "the Debian package needs ${tool} for its Depends line: install ${package} "
                        "(tools/install-deps installs it)")
  endif()
  unset(km7704_package_tool CACHE)
endforeach()

# The extended description the build made from the program's tables.
if(NOT EXISTS "${CPACK_KM7704_DESCRIPTION_FILE}")
  message(FATAL_ERROR "${CPACK_KM7704_DESCRIPTION_FILE} is missing: build the project before the package")
endif()
file(READ "${CPACK_KM7704_DESCRIPTION_FILE}" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
string(STRIP "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
