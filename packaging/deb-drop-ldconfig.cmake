# Run by cpack after it has made the Debian package. CPack gives a package
# maintainer scripts that call ldconfig whenever a shared object sits in a
# folder right under /usr/lib, as /usr/lib/clap/Korva-Lu.clap does; but a
# plug-in is no library for the dynamic linker, and the package needs no
# scripts at all. This takes them out again (lintian warns of such calls).
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  execute_process(COMMAND dpkg-deb --root-owner-group -b ${tree} ${deb} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
