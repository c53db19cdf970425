module example.com/orders

go 1.22

require (
	github.com/gin-gonic/gin v1.9.1
	github.com/gorilla/mux v1.8.1
	github.com/segmentio/kafka-go v0.4.47
	google.golang.org/grpc v1.62.0
)
