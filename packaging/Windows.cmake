# The Windows release: `cmake --install` puts the program and the headless updater into one
# folder with every DLL they load (Qt, libcurl, libarchive, zlib and the compiler's runtime) and
# Qt's plugins for the desktop (platforms/, styles/); CPack packs that folder as
# VsthDemoUpdater.zip, which a player unpacks into an empty folder and starts from there.

# The DLLs are found by reading the program's import tables, on the build machine too.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
if(CMAKE_CROSSCOMPILING)
  find_program(WINDOWS_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND ${WINDOWS_OBJDUMP})
endif()

# Where the DLLs are: the compiler's runtime, and the prefixes of the libraries we link.
set(dll_directories)
foreach(library IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
                  OUTPUT_VARIABLE location OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${location}")
    get_filename_component(directory ${location} DIRECTORY)
    list(APPEND dll_directories ${directory})
  endif()
endforeach()
foreach(prefix IN LISTS CMAKE_FIND_ROOT_PATH CMAKE_PREFIX_PATH)
  list(APPEND dll_directories ${prefix}/bin ${prefix}/lib)
endforeach()
list(REMOVE_DUPLICATES dll_directories)
set(UPDATER_DLL_DIRECTORIES ${dll_directories} CACHE INTERNAL "Where the program's DLLs are")

install(TARGETS VsthDemoUpdater vsth-update RUNTIME_DEPENDENCY_SET updater_dlls
        RUNTIME DESTINATION .)
# Qt's DLLs by their targets: CMake looks the names of an import table up in lower case, which a
# build machine's case-sensitive file system does not find as Qt6Core.dll. Their own imports
# (zlib and the compiler's runtime) are the program's too.
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
  DESTINATION .)
# Plugins are loaded by name at run time, so no import table names them.
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
if(TARGET Qt6::QWindowsVistaStylePlugin)
  install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
endif()
# Only the DLLs we ship; the system's own (kernel32, user32, ...) are on every Windows.
install(RUNTIME_DEPENDENCY_SET updater_dlls
  DESTINATION .
  PRE_INCLUDE_REGEXES "^lib" "^zlib"
  PRE_EXCLUDE_REGEXES ".*"
  DIRECTORIES ${dll_directories})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME VsthDemoUpdater)
set(CPACK_PACKAGE_VENDOR "Vestrahold team")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The name under which the update server offers the updater.
set(CPACK_PACKAGE_FILE_NAME VsthDemoUpdater)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
