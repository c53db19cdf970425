module example.com/shop/svc

go 1.22

require (
	github.com/go-chi/chi/v5 v5.0.12
	github.com/segmentio/kafka-go v0.4.47
	golang.org/x/sys v0.18.0 // indirect
)

require github.com/stretchr/testify v1.9.0
