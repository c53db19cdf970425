#!/bin/sh
# Stands in for tarvo in the extension's tests: "hook <event>" keeps its
# payload and answers with the reply file; anything else is the MCP server,
# the stand-in one or the real program.
if [ "$1" = hook ]; then
  cat > "$TARVO_FAKE_DIR/$2.payload.json"
  if [ "$2" = stop ] && [ -f "$TARVO_FAKE_DIR/reply.txt" ]; then cat "$TARVO_FAKE_DIR/reply.txt"; fi
  exit 0
fi
if [ -n "$TARVO_FAKE_MCP" ]; then exec node "$TARVO_FAKE_MCP"; fi
exec "$TARVO_BIN" "$@"
