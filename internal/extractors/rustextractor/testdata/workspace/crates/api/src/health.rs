#[utoipa::path(get, path = "/health", responses((status = 200, description = "post")))]
pub async fn health() -> &'static str {
    "ok"
}

#[utoipa::path(method(get, head), path = "/items", context_path = "/v2")]
pub async fn items() -> Vec<String> {
    Vec::new()
}

#[cfg(test)]
mod tests {
    #[utoipa::path(get, path = "/hidden")]
    async fn hidden() {}
}
