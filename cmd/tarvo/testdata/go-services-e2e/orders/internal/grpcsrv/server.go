package grpcsrv

import (
	"context"

	pb "example.com/orders/api"
	"google.golang.org/grpc"
)

type Server struct {
	pb.UnimplementedOrdersServer
}

func (s *Server) Get(ctx context.Context, req *pb.GetRequest) (*pb.Order, error) {
	return &pb.Order{Id: req.Id}, nil
}

func FetchOrder(ctx context.Context, conn *grpc.ClientConn, id string) (*pb.Order, error) {
	req := &pb.GetRequest{Id: id}
	return pb.NewOrdersClient(conn).Get(ctx, req)
}
