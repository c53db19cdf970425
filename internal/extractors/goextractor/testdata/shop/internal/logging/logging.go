package logging

import "os"

// Info appends to a log file: I/O, but marking every caller of a logger as
// doing I/O would say nothing.
func Info(msg string) {
	_ = os.WriteFile("/tmp/shop.log", []byte(msg+"\n"), 0o644)
}
