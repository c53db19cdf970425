namespace Shop.Web.Api;

public static class Endpoints
{
    public static void Configure(WebApplication app)
    {
        var api = app.MapGroup("/api");
        var shop = api.MapGroup("shop");
        shop.MapPost("/orders", Create);
    }

    static IResult Create(Order order) => Results.Created("/api/shop/orders", order);
}
