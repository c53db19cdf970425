package api

import (
	"context"

	"shop/internal/store"
)

type Repo interface {
	Save(ctx context.Context, item string) error
}

type SQLRepo struct {
	store *store.Store
}

func (r *SQLRepo) Save(ctx context.Context, item string) error {
	return r.store.Save(ctx, item)
}

var _ Repo = (*SQLRepo)(nil)

func Persist(ctx context.Context, repo Repo, item string) error {
	return repo.Save(ctx, item)
}
