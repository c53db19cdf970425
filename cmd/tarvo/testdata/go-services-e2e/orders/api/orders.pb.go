package pb

type GetRequest struct {
	Id string
}

type Order struct {
	Id string
}
