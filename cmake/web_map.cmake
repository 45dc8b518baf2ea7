# The web map's files beside the server: www/ of the source tree and Leaflet
# (Debian's libjs-leaflet) go to ${CMAKE_BINARY_DIR}/www whenever `halvard` is
# built, and again when one of them changes. The server writes
# www/js/serverfunctions.js there itself on the first request.
set(HVD_LEAFLET_DIR /usr/share/javascript/leaflet CACHE PATH "Folder of leaflet.js, leaflet.css and images/")
foreach(file leaflet.js leaflet.css images/layers.png images/layers-2x.png)
  if(NOT EXISTS ${HVD_LEAFLET_DIR}/${file})
    message(FATAL_ERROR "Leaflet not found: ${HVD_LEAFLET_DIR}/${file} is missing "
                        "(scripts/install-deps installs the package libjs-leaflet)")
  endif()
endforeach()

set(HVD_WWW_DIR ${CMAKE_BINARY_DIR}/www)
file(GLOB_RECURSE hvd_www_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/www/*)
file(GLOB hvd_leaflet_images ${HVD_LEAFLET_DIR}/images/*.png)
set(hvd_www_stamp ${CMAKE_BINARY_DIR}/www.stamp)
add_custom_command(
  OUTPUT ${hvd_www_stamp}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/www ${HVD_WWW_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${HVD_WWW_DIR}/lib/leaflet/images
  COMMAND ${CMAKE_COMMAND} -E copy ${HVD_LEAFLET_DIR}/leaflet.js ${HVD_LEAFLET_DIR}/leaflet.css
          ${HVD_WWW_DIR}/lib/leaflet/
  COMMAND ${CMAKE_COMMAND} -E copy ${hvd_leaflet_images} ${HVD_WWW_DIR}/lib/leaflet/images/
  COMMAND ${CMAKE_COMMAND} -E touch ${hvd_www_stamp}
  DEPENDS ${hvd_www_sources} ${HVD_LEAFLET_DIR}/leaflet.js ${HVD_LEAFLET_DIR}/leaflet.css ${hvd_leaflet_images}
  COMMENT "Copying the web map to ${HVD_WWW_DIR}"
  VERBATIM)
add_custom_target(halvard-www DEPENDS ${hvd_www_stamp})
add_dependencies(halvard halvard-www)
