use yew::prelude::*;

// A Yew component. Really dead: stale_checksum and StaleRecord.
#[function_component]
fn Counter() -> Html {
    html! { <p>{ "0" }</p> }
}

#[inline]
#[must_use]
fn stale_checksum(data: &[u8]) -> u32 {
    data.len() as u32
}

#[derive(Debug, Clone)]
#[allow(dead_code)]
struct StaleRecord {
    id: u32,
}

fn main() {
    yew::Renderer::<App>::new().render();
}
