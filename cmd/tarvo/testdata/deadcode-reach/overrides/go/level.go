package main

import (
	"fmt"
	"net/http"
	"sync"

	"google.golang.org/grpc"
)

// Level satisfies fmt.Stringer and json.Marshaler; byAge sort.Interface;
// handler http.Handler; loggedStream, by embedding it, grpc.ServerStream,
// whose SendMsg grpc calls. Really dead: Level.staleLevelName,
// loggedStream.traceID and counter.Reset (a lock of the standard library
// calls none of its embedder's methods).
type Level int

func (l Level) String() string { return fmt.Sprint(int(l)) }

func (l Level) MarshalJSON() ([]byte, error) { return []byte(l.String()), nil }

func (l Level) staleLevelName() string { return "level" }

type byAge []int

func (a byAge) Len() int           { return len(a) }
func (a byAge) Less(i, j int) bool { return a[i] < a[j] }
func (a byAge) Swap(i, j int)      { a[i], a[j] = a[j], a[i] }

type handler struct{}

func (handler) ServeHTTP(w http.ResponseWriter, r *http.Request) {}

type loggedStream struct {
	grpc.ServerStream
}

func (s *loggedStream) SendMsg(m any) error { return s.ServerStream.SendMsg(m) }

func (s *loggedStream) traceID() string { return "" }

type counter struct {
	sync.Mutex
	n int
}

func (c *counter) Reset() { c.n = 0 }

func main() {
	fmt.Println(Level(1), byAge{1}, &loggedStream{}, &counter{})
	http.ListenAndServe(":8080", handler{})
}
