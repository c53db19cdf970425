package acme.ui

import androidx.compose.runtime.Composable
import androidx.compose.ui.tooling.preview.Preview
import androidx.room.TypeConverter

// Previews that the tooling finds, the first right after a block-bodied
// composable, and a Room converter. A composable is found by its callers
// alone: the one the previews call is used. Really dead: staleCardTitle
// and StaleCardBadge, a composable nothing calls.
@Composable
fun ProductCard(title: String) {
    Column {
        Text(title)
    }
}

@Preview
@Composable
private fun ProductCardPreview() {
    ProductCard("x")
}

@Preview(showBackground = true)
@Composable
fun ProductCardDarkPreview() = ProductCard("y")

@Composable
fun StaleCardBadge(count: Int) {
    Text(count.toString())
}

class Converters {
    @TypeConverter
    fun fromTimestamp(value: Long): String = value.toString()
}

@Suppress("unused")
@Deprecated("use ProductCard")
fun staleCardTitle(): String = "card"
