using Microsoft.AspNetCore.Mvc;

namespace Shop.Web.Controllers;

public partial class OrdersController
{
    [HttpDelete("{id:int}")]
    public IActionResult Remove(int id) => NoContent();
}
