# Makes a folder that stands for a Linux system holding nothing but glibc's
# files, with the Linux package unpacked into it, for the chroot tests:
#   cmake -DROOT=<folder> -DPACKAGE=<dev.keycam.camera.streamDeckPlugin> -P make_glibc_root.cmake
# The root gets the loader, libc and libm (all that the package's keycam may
# name; the library check proves it names no more), empty files where
# chroot_launcher binds the device nodes, an empty /proc for it to mount, and
# the package in /plugins.
foreach(variable ROOT PACKAGE)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
if(NOT EXISTS "${PACKAGE}")
  message(FATAL_ERROR "no Linux package at ${PACKAGE} (scripts/package.sh makes it)")
endif()

set(glibc_dir /lib/x86_64-linux-gnu)
set(glibc_files ld-linux-x86-64.so.2 libc.so.6 libm.so.6)

file(REMOVE_RECURSE "${ROOT}")
file(MAKE_DIRECTORY "${ROOT}${glibc_dir}" "${ROOT}/lib64" "${ROOT}/proc" "${ROOT}/dev" "${ROOT}/plugins")
foreach(name ${glibc_files})
  # The files themselves, not the links to them.
  file(REAL_PATH "${glibc_dir}/${name}" real)
  file(COPY_FILE "${real}" "${ROOT}${glibc_dir}/${name}")
endforeach()
file(CHMOD "${ROOT}${glibc_dir}/ld-linux-x86-64.so.2" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The path of the loader that x86-64 executables name.
file(CREATE_LINK "..${glibc_dir}/ld-linux-x86-64.so.2" "${ROOT}/lib64/ld-linux-x86-64.so.2" SYMBOLIC)
foreach(device null zero random urandom)
  file(TOUCH "${ROOT}/dev/${device}")
endforeach()

file(ARCHIVE_EXTRACT INPUT "${PACKAGE}" DESTINATION "${ROOT}/plugins")
# Hosts set the run bit themselves on installing; so does this.
file(CHMOD "${ROOT}/plugins/dev.keycam.camera.sdPlugin/keycam" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
