namespace Shop.Fun

module Pricing =
    let discount (rate: float) (price: float) =
        if rate > 0.5 then price else price * (1.0 - rate)

    let totals (prices: float list) =
        for p in prices do
            printfn "%f" p
        List.sum prices

type Basket(items: float list) =
    member this.Count = List.length items
    member this.Total() =
        match items with
        | [] -> 0.0
        | _ -> List.sum items
