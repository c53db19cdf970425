package events

import (
	"context"

	"github.com/segmentio/kafka-go"
)

func PublishCreated(ctx context.Context, w *kafka.Writer, id string) error {
	return w.WriteMessages(ctx, kafka.Message{Topic: "orders.created", Value: []byte(id)})
}
