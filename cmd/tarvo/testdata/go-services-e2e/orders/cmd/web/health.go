package main

import "net/http"

func serveHealth() {
	http.HandleFunc("GET /health", health)
	_ = http.ListenAndServe(":8082", nil)
}

func health(w http.ResponseWriter, req *http.Request) {
	w.WriteHeader(http.StatusNoContent)
}
