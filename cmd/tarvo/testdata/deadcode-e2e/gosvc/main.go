package main

import (
	"fmt"

	"example.com/gosvc/config"
)

func main() {
	fmt.Println(config.Root())
	fmt.Println(config.Decode(nil))
}
