package main

import (
	"net/http"

	"shop/internal/api"
	"shop/internal/store"
)

func main() {
	srv := api.NewServer(store.Open())
	defer srv.Shutdown()
	http.HandleFunc("/items", srv.List)
}
