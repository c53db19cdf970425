package orders

import (
	"net/http"

	"github.com/gin-gonic/gin"
)

type Handler struct{}

func (h *Handler) List(c *gin.Context) {
	c.JSON(http.StatusOK, []string{})
}
