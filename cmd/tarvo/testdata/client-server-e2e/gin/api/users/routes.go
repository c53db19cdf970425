package users

import "github.com/gin-gonic/gin"

// Register mounts the user routes on the group it is given.
func Register(g *gin.RouterGroup) {
	g.POST("/login", Login)
	g.POST("", SignUp)
	g.GET("/:id", Get)
	g.PUT("/:id", Update)
}

func Login(c *gin.Context)  {}
func SignUp(c *gin.Context) {}
func Get(c *gin.Context)    {}
func Update(c *gin.Context) {}
