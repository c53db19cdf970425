using System.Data;
using Dapper;
using MongoDB.Driver;

namespace Shop.Web.Data;

public class Review
{
    public string Text { get; set; }
}

public class ReviewStore
{
    private readonly IMongoCollection<Review> _reviews;

    public ReviewStore(IMongoDatabase db)
    {
        _reviews = db.GetCollection<Review>("reviews");
    }
}

public class OrderQueries
{
    private readonly IDbConnection _db;

    public OrderQueries(IDbConnection db) { _db = db; }

    public Task<IEnumerable<Order>> Recent() => _db.QueryAsync<Order>("SELECT * FROM orders");
}
