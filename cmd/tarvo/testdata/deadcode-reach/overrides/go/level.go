package main

import (
	"fmt"
	"net/http"
)

// Level satisfies fmt.Stringer and json.Marshaler; byAge sort.Interface;
// handler http.Handler. Really dead: Level.staleLevelName.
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

func main() {
	fmt.Println(Level(1), byAge{1})
	http.ListenAndServe(":8080", handler{})
}
