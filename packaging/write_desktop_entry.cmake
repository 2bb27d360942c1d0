# Run by `cmake --install`: writes the desktop entry with the folder the game
# is installed into, which is known only then (--prefix, DESTDIR).
# Takes TEMPLATE, FILE_NAME and LAUNCHER_GAME_TITLE.
get_filename_component(GAME_FOLDER "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
configure_file("${TEMPLATE}" "$ENV{DESTDIR}${GAME_FOLDER}/${FILE_NAME}" @ONLY)
message(STATUS "Installing: $ENV{DESTDIR}${GAME_FOLDER}/${FILE_NAME}")
