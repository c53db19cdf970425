package api

import (
	"context"
	"net/http"

	"shop/internal/logging"
	"shop/internal/store"
)

type Base struct {
	closed bool
}

func (b *Base) Close() error {
	b.closed = true
	return nil
}

type Server struct {
	*Base
	store *store.Store
}

func NewServer(st *store.Store) *Server {
	return &Server{Base: &Base{}, store: st}
}

func (s *Server) List(w http.ResponseWriter, r *http.Request) {
	if err := s.SaveAll(r.Context(), []string{"a", "b"}); err != nil {
		w.WriteHeader(http.StatusInternalServerError)
		return
	}
	w.WriteHeader(http.StatusOK)
}

func (s *Server) SaveAll(ctx context.Context, items []string) error {
	for _, item := range items {
		if err := s.store.Save(ctx, item); err != nil {
			return err
		}
	}
	return nil
}

func (s *Server) Audit(msg string) {
	logging.Info(msg)
}

func (s *Server) Shutdown() {
	s.Audit("shutdown")
	s.Close()
}
