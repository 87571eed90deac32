import Quorvane

// The sheet that changes or deletes one to-do. sheet is a TaskSheetModel with its task.
TaskSheetCard {
    objectName: "editTaskModal"
}
