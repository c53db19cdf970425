package store

import (
	"context"
	"database/sql"
)

type Store struct {
	db *sql.DB
}

func (s *Store) OrdersOf(ctx context.Context, userID string) (*sql.Rows, error) {
	return s.db.QueryContext(ctx, "SELECT o.id FROM users u JOIN orders o ON o.user_id = u.id WHERE u.id = $1", userID)
}
