package pb

import (
	context "context"

	grpc "google.golang.org/grpc"
)

const (
	Orders_Get_FullMethodName = "/shop.api.Orders/Get"
)

type OrdersClient interface {
	Get(ctx context.Context, in *GetRequest, opts ...grpc.CallOption) (*Order, error)
}

type ordersClient struct {
	cc grpc.ClientConnInterface
}

func NewOrdersClient(cc grpc.ClientConnInterface) OrdersClient {
	return &ordersClient{cc}
}

func (c *ordersClient) Get(ctx context.Context, in *GetRequest, opts ...grpc.CallOption) (*Order, error) {
	out := new(Order)
	err := c.cc.Invoke(ctx, Orders_Get_FullMethodName, in, out, opts...)
	if err != nil {
		return nil, err
	}
	return out, nil
}

type OrdersServer interface {
	Get(context.Context, *GetRequest) (*Order, error)
}

type UnimplementedOrdersServer struct{}

func (UnimplementedOrdersServer) Get(context.Context, *GetRequest) (*Order, error) {
	return nil, nil
}
