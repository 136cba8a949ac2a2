# Writes the site's service worker from its template: the list of the site's
# files it stores, and the build id, a hash over their names and contents,
# so that any change to any of them gives a new worker and a new store.
#   cmake -DSITE=folder -DFILES=a|b|... -DTEMPLATE=sw.js.in -DOUTPUT=sw.js -P write_service_worker.cmake
string(REPLACE "|" ";" FILES "${FILES}")
set(summary "")
set(quoted "")
foreach(name ${FILES})
  file(SHA256 ${SITE}/${name} digest)
  string(APPEND summary "${name} ${digest}\n")
  list(APPEND quoted "'${name}'")
endforeach()
string(SHA256 build "${summary}")
string(SUBSTRING ${build} 0 16 VISTELO_BUILD)
list(JOIN quoted ", " VISTELO_STORED_FILES)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
