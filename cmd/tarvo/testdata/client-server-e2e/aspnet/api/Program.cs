var builder = WebApplication.CreateBuilder(args);
builder.Services.AddControllers();
var app = builder.Build();

app.MapControllers();
app.MapGet("/api/catalogbrands", () => Results.Ok());
app.MapGet("/api/catalogbrands/{id}/items", (int id) => Results.Ok());

app.Run();
