module example.com/shop/tools

go 1.22

require (
	github.com/segmentio/kafka-go v0.4.47
	golang.org/x/sys v0.18.0 // indirect
)
