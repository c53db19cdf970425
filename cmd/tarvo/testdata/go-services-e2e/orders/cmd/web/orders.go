package main

import (
	"github.com/gin-gonic/gin"

	"example.com/orders/internal/orders"
)

func serveOrders() {
	g := gin.New()
	h := &orders.Handler{}
	v1 := g.Group("/v1")
	v1.GET("/orders", h.List)
	_ = g.Run(":8081")
}
