# The key-value database and its SQLite peer run on the NOR test flash; the
# peer reaches the flash through a small VFS over the translation layer.
find_package(SQLite3 REQUIRED)
target_sources(kvdb_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/kvdb_sqlite_vfs.cpp)
target_link_libraries(kvdb_bench PRIVATE zr_flashsim SQLite::SQLite3)
