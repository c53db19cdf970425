package store

import (
	"context"
	"database/sql"
)

type Store struct {
	db *sql.DB
}

func Open() *Store {
	return &Store{}
}

func (s *Store) Save(ctx context.Context, item string) error {
	rows, err := s.db.QueryContext(ctx, "SELECT id FROM items WHERE name = ?", item)
	if err != nil {
		return err
	}
	return rows.Close()
}
