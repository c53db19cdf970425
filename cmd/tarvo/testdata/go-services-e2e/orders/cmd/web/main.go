package main

import (
	"net/http"

	"github.com/gorilla/mux"
)

func main() {
	r := mux.NewRouter()
	api := r.PathPrefix("/api").Subrouter()
	registerUsers(api)

	go serveOrders()
	go serveHealth()
	_ = http.ListenAndServe(":8080", r)
}

func registerUsers(r *mux.Router) {
	r.HandleFunc("/users/{id}", getUser).Methods(http.MethodGet, http.MethodPut)
}

func getUser(w http.ResponseWriter, req *http.Request) {
	w.WriteHeader(http.StatusOK)
}
