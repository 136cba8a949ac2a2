# What installing puts in place beside the viewer: the thumbnailer with its
# entry for the desktop, the DCX type's MIME definition, both man pages, the
# icon of the desktop entry, the copyright and the changelog; and the Debian
# package made from the same rules (make deb). Man pages and the changelog go in compressed, as Debian
# keeps them; gzip -n leaves no time stamp in them.
install(TARGETS vistelo-thumbnailer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES share/vistelo.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
# The DCX type, which the desktop's MIME database lacks; shared-mime-info's
# trigger on this folder brings the database up to date.
install(FILES share/vistelo-dcx.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME vistelo.xml)
foreach(size 16 32 48 64 128 256)
  install(FILES share/icons/vistelo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME vistelo.png)
endforeach()

set(VISTELO_GZIPPED)
foreach(file vistelo.1 vistelo-thumbnailer.1 changelog pt/vistelo.1 pt/vistelo-thumbnailer.1)
  set(packed ${PROJECT_BINARY_DIR}/share/${file}.gz)
  get_filename_component(packed_dir ${packed} DIRECTORY)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packed_dir}
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/share/${file} ${packed}
    DEPENDS ${PROJECT_SOURCE_DIR}/share/${file}
    VERBATIM)
  list(APPEND VISTELO_GZIPPED ${packed})
endforeach()
add_custom_target(vistelo_gzipped ALL DEPENDS ${VISTELO_GZIPPED})
install(FILES ${PROJECT_BINARY_DIR}/share/vistelo.1.gz ${PROJECT_BINARY_DIR}/share/vistelo-thumbnailer.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The same pages in Portuguese, the programs' own language (man -L pt).
install(FILES ${PROJECT_BINARY_DIR}/share/pt/vistelo.1.gz
        ${PROJECT_BINARY_DIR}/share/pt/vistelo-thumbnailer.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/pt/man1)
install(FILES share/copyright ${PROJECT_BINARY_DIR}/share/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vistelo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vistelo maintainers <maintainers@users.noreply.c-seed-276fcd54.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PCX picture viewer, thumbnailer and PNG exporter")
set(CPACK_PACKAGE_DESCRIPTION "vistelo shows PCX pictures full screen as a DOS PC with a VGA card\n\
shows them in its 320 x 200 256-colour mode: it fades the picture in, lets\n\
you pan over it and shrink it by whole factors, and fades it out again. It\n\
runs in a window or in a terminal, in 24-bit colour or xterm's 256.\n\
\n\
It also shows the pages of DCX files (many PCX pictures in one file, as\n\
fax programs and scanners wrote them), flipping through them as pictures.\n\
\n\
vistelo-thumbnailer gives the desktop's file managers thumbnails of PCX\n\
and DCX files, and exports PCX pictures as PNG files at full size, keeping\n\
their colour indices and palette.\n\
\n\
A gdk-pixbuf loader lets every program that reads pictures through\n\
gdk-pixbuf (Eye of GNOME, the GTK file chooser's preview and others) open\n\
PCX files and DCX pages in their own colours.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/strip_sections.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
