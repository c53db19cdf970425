package store

import "testing"

func TestOrdersOf(t *testing.T) {
	s := &Store{}
	if s == nil {
		t.Fatal("no store")
	}
}
