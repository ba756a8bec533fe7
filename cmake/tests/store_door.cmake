# Proves that a volume keeps its store's lock away from the user interface: the probes link what a
# window links (quarn_catalogue, or a user-interface library) and reach the lock through a Volume:
# by its name, by taking the volume as a store, or by the store the volume holds. Each must fail to
# compile, because the store is not reachable there; so must a lookup of an open volume's store by
# its path, which the store's header does not offer; so must a file that takes the repair's steps
# (the paged tables, their reload), the key slots (their ciphers, the master key's change), the
# volume's ciphers or its folded file names from a Volume, which hands out none of them; the engine's probe also links
# quarn_catalogue_store and reaches the lock through it, which must compile. A compile that fails
# for any other reason fails this check, so a broken probe cannot pass as a refusal.
#   cmake -DBUILD_DIR=<build folder> [-DPREFIX=<probe prefix>] [-DWITH_ENGINE=OFF] -P this
# PREFIX names the probes (catalogue_store_door_ by default); the engine's probe is built only
# with the catalogue's.
# Each row, split at commas: probe, REFUSES or SEES, and for a refusal a pattern the compiler's
# words must match (GCC's and clang's).
if(NOT DEFINED PREFIX)
  set(PREFIX catalogue_store_door_)
endif()
set(rows
  "window_takes_the_lock,REFUSES,no member named [^ ]*lock"
  "window_takes_the_store,REFUSES,(invalid initialization of reference|non-const lvalue reference)[^\n]*VolumeStore"
  "window_takes_the_member,REFUSES,(is private within this context|is a private member)"
  "window_looks_up_the_store,REFUSES,(registeredStore[^ ]* is not a member of|no member named [^ ]*registeredStore)"
  "window_takes_the_repairs,REFUSES,no member named [^ ]*repairs"
  "window_takes_the_keys,REFUSES,no member named [^ ]*keys"
  "window_takes_the_ciphers,REFUSES,no member named [^ ]*ciphers"
  "window_takes_the_folds,REFUSES,no member named [^ ]*fileNameFolds")
if(NOT WITH_ENGINE STREQUAL "OFF")
  list(APPEND rows "engine_takes_the_lock,SEES,")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/door_probes.cmake)
quarn_check_door_probes(${PREFIX} "the volume's door" "a Volume lets its holder reach the store's lock" ${rows})
