# Conversions of the engine's value types and containers. Their sources sit at the top of
# manual/ and so are part of the host library itself; this target names them for consumers.
add_library(scripthost_conversions INTERFACE)
target_link_libraries(scripthost_conversions INTERFACE scripthost platform_engine)
