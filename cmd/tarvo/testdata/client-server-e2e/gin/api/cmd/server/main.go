package main

import (
	"github.com/gin-gonic/gin"

	"example.com/shop/users"
)

func main() {
	r := gin.Default()
	v1 := r.Group("/api")
	users.Register(v1.Group("/users"))
	v1.GET("/tags", listTags)
	v1.GET("/articles/:slug", getArticle)
	r.Run()
}

func listTags(c *gin.Context)   {}
func getArticle(c *gin.Context) {}
